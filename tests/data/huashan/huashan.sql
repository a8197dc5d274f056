-- HUASHAN export fixture (loaded on top of the empty POS schema). Business day 2024/01/31, closed.
--
--   2401310001  cash 300 + pay type 1 (credit card, VISA from the card number) 730; items 1000, service 100,
--               a promotion item -50, a discount of 20; two valid invoices and one marked "XX"
--   240131A001  the same serial as 2401310001: the next number above the highest; pay type 1 with a Master card
--               (no mall code: "0008"), pay type 2 50 (logged), pay type 3 not defined ("X"); an item discount
--   2401310003  voided check whose invoice was issued and voided today: a "P" sale and a "D" reversal in cash
--   2401310004  every invoice voided or "XX": in no file
--   2401300005  a check of the day before, paid by VISA card, whose invoice was voided today: an "R" reversal
--               with the check's own media

INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES
    ('PAYTYPE',  '1', '信用卡', '0002'),
    ('PAYTYPE',  '2', '禮券',   '0005'),
    ('CARDTYPE', 'VISA',   'VISA',   '0003'),
    ('CARDTYPE', 'Master', 'Master', '');

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, CheckAmt, Service, Discount, Tax, CashAmt,
                    PayType, PayAmt1, PayAmt2, PayAmt3, PayAmt4, VIPNo) VALUES
    ('2024-01-31', '2024-01-31', '2401310001', '10:05:30', '', 1030, 100, 20, 0, 300, '1', 730, 0, 0, 0,
     'VIP0000000000000000123'),
    ('2024-01-31', '2024-01-31', '240131A001', '11:00:00', '', 270, 0, 0, 0, 0, '1', 200, 50, 20, 0, ''),
    ('2024-01-31', '2024-01-31', '2401310003', '12:00:00', 'X', 150, 0, 0, 0, 150, '', 0, 0, 0, 0, ''),
    ('2024-01-31', '2024-01-31', '2401310004', '13:00:00', '', 80, 0, 0, 0, 80, '', 0, 0, 0, 0, ''),
    ('2024-01-30', '2024-01-30', '2401300005', '20:10:00', '', 500, 0, 0, 0, 0, '1', 500, 0, 0, 0, '');

INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Price, Qty, Amt, RefKPType) VALUES
    ('2401310001', 'N001', '牛肉麵', 500, 2, 1000, ''),
    ('2401310001', 'P001', '促銷折扣', -50, 1, -50, 'P'),
    ('240131A001', 'C001', '咖啡', 300, 1, 300, ''),
    ('240131A001', 'D001', '單品折扣', -30, 1, -30, '');

INSERT INTO INVOICE (OPDate, CheckNo, InvNo, BNo, InvAmt, DelMark, CardType, Remark, UpdDate) VALUES
    ('2024-01-31', '2401310001', 'AB00000001', '12345678', 1000, '', '', 'CARD4111111111111111', '2024-01-31 10:06:00'),
    ('2024-01-31', '2401310001', 'AB00000002', '12345678', 30, '', '', '', '2024-01-31 10:06:00'),
    ('2024-01-31', '2401310001', 'XX', '', 0, '', '', '', '2024-01-31 10:06:00'),
    ('2024-01-31', '240131A001', 'AB00000011', '', 270, '', 'Master', 'CARD5500000000000004', '2024-01-31 11:01:00'),
    ('2024-01-31', '2401310003', 'AB00000003', '', 150, 'X', '', '', '2024-01-31 12:30:00'),
    ('2024-01-31', '2401310004', 'AB00000004', '', 80, 'X', '', '', '2024-01-30 13:30:00'),
    ('2024-01-31', '2401310004', 'XX', '', 0, '', '', '', '2024-01-31 13:01:00'),
    ('2024-01-30', '2401300005', 'AB00000005', '', 500, 'X', 'VISA', 'CARD4000123412341234', '2024-01-31 09:00:00');
