-- GOLD_SD export fixture (loaded on top of the empty POS schema). Business day 2024/01/31, closed.
--
--   2401310001    register 01  cash (empty pay type), an order row, service
--   2401310004    register 01  pay type 7 (described in the code table), 12.50
--   2401310005    register 01  pay type 9 (not in the code table), a refund of -50
--   240131A003    register 03  voided, pay type 2; bill ID skips the letter
--   240131P00012  register 02  mixed payment "X", no order row, a discount item; bill ID from the ninth character
--   2401300009    another day

INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES
    ('PayType', '1', '信用卡', '03'),
    ('PayType', '2', '禮券', '11'),
    ('PayType', '3', '悠遊卡', '05'),
    ('PayType', '4', '代用券', '0064'),
    ('PayType', '7', '商品券', '');

INSERT INTO MENUTYPE (TypeNo, TypeName) VALUES
    (12, 'Chef''s 特選'),
    (1, '主餐');

INSERT INTO MENUITEM (TypeNo, ItemCode, ItemName, Price1, Price2, Price3) VALUES
    (12, 'C01', 'O''Brien 咖啡', 100.5, 0, 0),
    (1, 'K001', '牛肉麵', 300, 280, 0),
    (1, '', '無代碼', 10, 0, 0);

INSERT INTO MENUNOTE (TypeNo, ListNo, ItemNote) VALUES
    (1, 2, '加蛋'),
    (1, 1, ' 不辣 ');

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, CheckAmt, OrderAmt, Discount, Service, Tax,
                    PayType, POSID) VALUES
    ('2024-01-31', '2024-01-31', '2401310001', '12:30', '', 330, 300, 0, 30, 0, '', '01'),
    ('2024-01-31', '2024-01-31', '240131P00012', '13:00', '', 80, 100, 20, 0, 0, 'X', '02'),
    ('2024-01-31', '2024-01-31', '240131A003', '14:00', 'X', 150, 150, 0, 0, 0, '2', '03'),
    ('2024-01-31', '2024-01-31', '2401310004', '15:00', '', 12.5, 12.5, 0, 0, 0.6, '7', '01'),
    ('2024-01-31', '2024-01-31', '2401310005', '16:00', '', -50, -50, 0, 0, 0, '9', '01'),
    ('2024-01-30', '2024-01-30', '2401300009', '20:00', '', 70, 70, 0, 0, 0, '', '01');

INSERT INTO ORDERH (CheckNo, FileDate) VALUES
    ('2401310001', '2024-01-31 11:50:00');

INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Qty, Price, Amt) VALUES
    ('2401310001', 'K001', '牛肉麵', 1, 300, 300),
    ('240131P00012', 'C01', 'O''Brien 咖啡', 2, 50, 100),
    ('240131P00012', 'DS', '折扣', 1, -20, -20),
    ('2401310005', 'K001', '牛肉麵', -1, 50, -50);

INSERT INTO INVOICE (OPDate, CheckNo, InvNo, FileDate, InvAmt, POSID, Remark) VALUES
    ('2024-01-31', '240131P00012', 'AB00000002', '2024-01-31 13:00:00', 80, '02', '客戶''s 備註'),
    ('2024-01-31', '2401310001', 'AB00000001', '2024-01-31 12:30:05', 330, '01', ''),
    ('2024-01-31', '2401310005', 'AB00000003', '2024-01-31 16:00:00', -50, '01', '退貨'),
    ('2024-01-30', '2401300009', 'AB00000009', '2024-01-30 20:00:00', 70, '01', '');
